x = 0
DO WHILE x < 5
  x = x + 1
  IF x % 2 = 0
    LOOP
  ENDIF
  DO CASE
  CASE x = 1
    ?? 'one'
  OTHERWISE
    ? x
  ENDCASE
ENDDO
FOR i = 1 TO 3 STEP 2
  ?? i
NEXT
c = 'x + 1'
? &c
DIMENSION a(2, 2)
STORE 1 TO a(1, 1), b
ON ERROR ? ERROR(), MESSAGE(), LINENO()
? nosuch
DO p WITH b, (b), @b
? f(3)
PROCEDURE p
PARAMETERS u, v, w
RETURN
FUNCTION f(n)
RETURN IIF(n > 0, n + f(n - 1), 0)
