1 REM BM3: BM2 with real arithmetic on variables
10 N=1000
20 K=0
30 K=K+1
40 A=K/K*K+K-K
50 IF K<N THEN 30
60 PRINT "CHECKSUM ";INT(A)
