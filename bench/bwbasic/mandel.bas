1 REM Mandelbrot set on reals: iterations summed over an N by N grid
10 N = 16
20 M = 50
30 C = 0
40 FOR Y = 0 TO N - 1
50 CI = Y * 2 / N - 1
60 FOR X = 0 TO N - 1
70 CR = X * 3 / N - 2
80 ZR = 0: ZI = 0: I = 0
90 DO
100 T = ZR * ZR - ZI * ZI + CR
110 ZI = 2 * ZR * ZI + CI
120 ZR = T
130 I = I + 1
140 LOOP UNTIL I >= M OR ZR * ZR + ZI * ZI > 4
150 C = C + I
160 NEXT X
170 NEXT Y
180 PRINT "CHECKSUM "; C
190 SYSTEM
