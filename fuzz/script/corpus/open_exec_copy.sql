@OPEN a DSN=src;UID=u;PWD=p;
@SQLEXEC select 1
   from t
@COPY TO CSV out.csv
@CLOSE ALL
