1 REM Sieve of Eratosthenes on an integer array, repeated N% times
10 N%=10
20 S%=8190
30 DIM F%(S%)
40 T%=0
50 FOR R%=1 TO N%
60 C%=0
70 FOR I%=0 TO S%
80 F%(I%)=1
90 NEXT I%
100 FOR I%=0 TO S%
110 IF F%(I%)=0 THEN 170
120 P%=I%+I%+3
130 K%=I%+P%
140 IF K%>S% THEN 160
150 FOR K%=K% TO S% STEP P%:F%(K%)=0:NEXT K%
160 C%=C%+1
170 NEXT I%
180 T%=T%+C%
190 NEXT R%
200 PRINT "CHECKSUM ";T%
