* quillmoss-cli lang run over a copy of rooms.dbf
SET HEADINGS ON
USE rooms ORDER TAG roomname
? RECCOUNT(), ORDER()
COUNT FOR TRIM(facility) == 'Main' TO nMain
? 'main rooms:', nMain
SEEK 'Bay 14'
DISPLAY
LIST NEXT 2 OFF
x = nosuch
? 'still running'
