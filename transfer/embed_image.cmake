# Turns the countermeasure payload into C++ source: the 256 blocks of
# ImageBlocks (transfer/image_store.h), each of length 512.
#   cmake -DIMAGE=<payload file> -DOUTPUT=<generated .cpp> -P embed_image.cmake

set(block_size 512)
set(block_count 256)
math(EXPR image_size "${block_size} * ${block_count}")

file(SIZE "${IMAGE}" size)
if(NOT size EQUAL image_size)
  message(FATAL_ERROR
    "${IMAGE}: ${size} bytes; the countermeasure image must be exactly ${image_size}")
endif()

file(READ "${IMAGE}" hex HEX)
string(TOLOWER "${hex}" hex)
# Two hex digits per byte; 16 bytes to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "      \\1\n" bytes "${bytes}")

math(EXPR line_chars "16 * 5 + 7")   # six spaces, 16 x "0xNN,", newline
math(EXPR block_chars "${block_size} / 16 * ${line_chars}")
math(EXPR last "${block_count} - 1")

get_filename_component(image_name "${IMAGE}" NAME)
set(text "// Generated at build time from data/${image_name} by transfer/embed_image.cmake.\n")
string(APPEND text "// Do not edit: replace the payload file instead.\n\n")
string(APPEND text "#include \"transfer/image_store.h\"\n\n")
string(APPEND text "const DataBlock ImageBlocks[IMAGE_BLOCK_COUNT] = {\n")
foreach(i RANGE ${last})
  math(EXPR offset "${i} * ${block_chars}")
  string(SUBSTRING "${bytes}" ${offset} ${block_chars} block)
  string(APPEND text "  // block ${i}\n  {${block_size},\n    {\n${block}    },\n    nullptr},\n")
endforeach()
string(APPEND text "};\n")

file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
