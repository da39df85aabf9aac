# cmake -DIN=FILE -DOUT=FILE.inc -P embed.cmake: FILE's bytes as the
# elements of a C array, "0x7f,0x45,...", for an #include within braces.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "${bytes}\n")
file(RENAME ${OUT}.tmp ${OUT})
