1 REM Recursive Fibonacci. This dialect's functions cannot call themselves,
2 REM so the recursion goes through GOSUB with an explicit stack of arguments
3 REM (S) and first partial results (U), P being the depth.
10 N = 20
20 DIM S(100), U(100)
30 P = 0
40 X = N
50 GOSUB 100
60 PRINT "CHECKSUM "; R
70 SYSTEM
100 IF X >= 2 THEN 120
110 R = X
115 RETURN
120 P = P + 1
130 S(P) = X
140 X = X - 1
150 GOSUB 100
160 U(P) = R
170 X = S(P) - 2
180 GOSUB 100
190 R = U(P) + R
200 P = P - 1
210 RETURN
