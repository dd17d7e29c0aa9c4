# Shipped binaries carry no debug information: after the link it moves to <file>.debug
# beside the file, which names it in its .gnu_debuglink section, so gdb and lldb find it
# there (or in a .debug folder beside the file). MinGW builds only; MSVC keeps its PDB.

if(MINGW)
  find_program(AUSRVC_OBJCOPY NAMES x86_64-w64-mingw32-objcopy objcopy REQUIRED
    DOC "GNU objcopy for PE files (Debian package binutils-mingw-w64-x86-64)")
endif()

# ausrvc_split_debug_info(target): strips the target's file after each link and keeps its
# debug information in $<TARGET_FILE:target>.debug. objcopy stamps the PE header it writes
# with SOURCE_DATE_EPOCH, which keeps the link's zero time stamp.
function(ausrvc_split_debug_info target)
  if(NOT MINGW)
    return()
  endif()
  set(file $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${AUSRVC_OBJCOPY} --only-keep-debug ${file} ${file}.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${AUSRVC_OBJCOPY} --strip-all --add-gnu-debuglink=${file}.debug ${file}
    COMMENT "Moving the debug information of $<TARGET_FILE_NAME:${target}> to $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
