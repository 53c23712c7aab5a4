# Writes a text file as Windows text: every line end CR LF.
# cmake -DINPUT=file -DOUTPUT=file -P windows_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
