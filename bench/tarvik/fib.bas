1 REM Recursive Fibonacci through a function
10 N%=20
20 R%=FNfib%(N%)
30 PRINT "CHECKSUM ";R%
40 END
100 DEF FNfib%(X%)
110 IF X%<2 THEN =X%
120 =FNfib%(X%-1)+FNfib%(X%-2)
