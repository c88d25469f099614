1 REM String building and slicing
10 N = 100
20 C = 0
30 FOR R = 1 TO N
40 S$ = ""
50 FOR I = 1 TO 40
60 S$ = S$ + CHR$(65 + (I * 7 + R) MOD 26)
70 NEXT I
80 T$ = RIGHT$(S$, 15) + MID$(S$, 11, 15) + LEFT$(S$, 10)
90 U$ = ""
100 FOR I = LEN(T$) TO 1 STEP -1
110 U$ = U$ + MID$(T$, I, 1)
120 NEXT I
130 C = C + ASC(MID$(U$, R MOD 40 + 1, 1)) + LEN(U$) + INSTR(U$, "Q")
140 NEXT R
150 PRINT "CHECKSUM "; C
160 SYSTEM
