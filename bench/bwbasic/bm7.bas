1 REM BM7: BM6 with an array store in the inner loop
10 N = 1000
20 K = 0
25 DIM M(5)
30 K = K + 1
40 A = K / 2 * 3 + 4 - 5
50 GOSUB 100
55 FOR L = 1 TO 5
56 M(L) = A
57 NEXT L
60 IF K < N THEN 30
70 PRINT "CHECKSUM "; INT(M(5))
80 SYSTEM
100 RETURN
