* ACCEPT, INPUT and WAIT ... TO read standard input; at its end empty text.
ACCEPT "Name? " TO n
INPUT "Number? " TO k
WAIT "Go on?" TO c
? n, k * 2, c
ACCEPT "More? " TO m
? LEN(m), TYPE("m")
INPUT TO z
? TYPE("z")
? "done"
