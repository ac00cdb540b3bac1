; bracket, op 2 - written by hand, lower case on purpose
%
o3000 (bracket op 2, 7-bit only)
g21 g17 g90
t1 m6
g54 g0 x0 y0 s3000 m3
g43 h1 z5.
g1 z-1. f300
x40. y0
g0 z50.
m30
%
