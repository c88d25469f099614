1 REM BM8: a power, a natural logarithm and a sine per pass
10 N=1000
20 K=0
30 K=K+1
40 A=K^2
50 B=LN(K)
60 C=SIN(K)
70 IF K<N THEN 30
80 PRINT "CHECKSUM ";INT(A/K+B+C+0.5)
