text first
@FOO && note
* comment
@SQLSETPROP querytimeout 601
@OPEN 1x STR=
