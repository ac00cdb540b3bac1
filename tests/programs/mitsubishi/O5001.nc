%
O5001 (m70 mill - facing, lower case comment allowed)
N10 G21 G17 G40 G49 G80 G90
N20 T1 M06 (80mm face mill, 1/2" insert)
N30 G54 G00 X-50.0 Y0 S1500 M03
N40 G43 H01 Z5.0 M08
N50 G01 Z-0.5 F600.
N60 X250.0
N70 G00 Z100.0 M09
N80 M30
%
