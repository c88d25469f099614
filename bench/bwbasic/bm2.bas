1 REM BM2: a loop made of an increment and a conditional jump
10 N = 1000
20 K = 0
30 K = K + 1
40 IF K < N THEN 30
50 PRINT "CHECKSUM "; K
60 SYSTEM
