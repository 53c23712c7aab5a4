# The Windows ZIP, kestravo-VERSION-win64.zip: kestravo.exe and
# kestravo-tree.exe with error.err
# beside it (the program looks for it in the current directory, which the
# README tells how to copy it to), the Windows README and the LICENSE, all
# as Windows text files. The manual page is the POSIX host's and stays out.
set(WINDOWS_TEXTS ${PROJECT_BINARY_DIR}/windows_texts)
set(KESTRAVO_VERSION ${PROJECT_VERSION})
configure_file(packaging/windows/README.txt ${WINDOWS_TEXTS}/README.lf.txt @ONLY)
set(windows_text_files)
foreach(text error.err LICENSE README.txt)
  if(text STREQUAL README.txt)
    set(input ${WINDOWS_TEXTS}/README.lf.txt)
  else()
    set(input ${PROJECT_SOURCE_DIR}/${text})
  endif()
  add_custom_command(OUTPUT ${WINDOWS_TEXTS}/${text}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${WINDOWS_TEXTS}/${text}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
    DEPENDS ${input})
  list(APPEND windows_text_files ${WINDOWS_TEXTS}/${text})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windows_text_files})

install(TARGETS kestravo kestravo-tree DESTINATION .)
install(FILES ${windows_text_files} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestravo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kestravo-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
