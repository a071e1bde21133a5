* REPORT FORM without the desktop: to a file, to PDF, to the output.
CREATE TABLE sales (name C(10), amount N(8,2))
INSERT INTO sales VALUES ('Ada', 10)
INSERT INTO sales VALUES ('Bo', 2.5)
INSERT INTO sales VALUES ('Cy', 300)
GO TOP
REPORT FORM sales TO FILE out.txt FOR amount > 5 NOEJECT
? EOF()
GO TOP
REPORT FORM sales TO PDF out
GO TOP
REPORT FORM sales NEXT 2 SUMMARY
? RECNO(), EOF()
REPORT FORM sales TO FILE out.txt
? "done"
