set(NBTAV_KEY_MODULUS "" CACHE STRING "Modulus of the maker's 3072-bit RSA key, as 768 hexadecimal digits")
set(NBTAV_KEY_EXPONENT 17 CACHE STRING "Public exponent of that key, at most 255")
set(NBTAV_COMPANY_NAME "" CACHE STRING "The maker's name as its code-signing certificates spell it")
set(NBTAV_COMPANY_SHORT_NAME "" CACHE STRING "The abbreviated spelling of that name")

# nbtav_maker(<target> <STATIC|OBJECT> MODULUS <hex> EXPONENT <number> NAME <text> SHORT_NAME <text>)
#
# A library of one source that defines the built-in key and the company names. The product's own is a static
# library, so a binary that links an object library of this kind gets that one in its place.
function(nbtav_maker target type)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "MODULUS;EXPONENT;NAME;SHORT_NAME" "")
    string(LENGTH "${arg_MODULUS}" digits)
    if(digits GREATER 0 AND NOT (digits EQUAL 768 AND arg_MODULUS MATCHES "^[0-9A-Fa-f]+$"))
        message(FATAL_ERROR "The key's modulus must be 768 hexadecimal digits")
    endif()
    string(REGEX REPLACE "(..)" "0x\\1," modulus_bytes "${arg_MODULUS}")
    configure_file(${PROJECT_SOURCE_DIR}/util/crypto/maker.cpp.in ${target}.cpp @ONLY)
    add_library(${target} ${type} ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()
