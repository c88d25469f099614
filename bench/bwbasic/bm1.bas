1 REM BM1: an empty FOR loop on a real control variable
10 N = 1000
20 FOR K = 1 TO N
30 NEXT K
40 PRINT "CHECKSUM "; K
50 SYSTEM
