1 REM BM4: BM2 with real arithmetic on constants
10 N = 1000
20 K = 0
30 K = K + 1
40 A = K / 2 * 3 + 4 - 5
50 IF K < N THEN 30
60 PRINT "CHECKSUM "; INT(A)
70 SYSTEM
