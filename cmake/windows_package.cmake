# The Windows ZIP, kestravo-VERSION-win64.zip: kestravo.exe with error.err
# beside it (the program looks for it in the current directory), the README,
# the LICENSE and the manual page as plain text, all as Windows text files.
set(WINDOWS_TEXTS ${PROJECT_BINARY_DIR}/windows_texts)
set(windows_text_files)
foreach(text error.err README.md LICENSE)
  add_custom_command(OUTPUT ${WINDOWS_TEXTS}/${text}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${text} -DOUTPUT=${WINDOWS_TEXTS}/${text}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
    DEPENDS ${text})
  list(APPEND windows_text_files ${WINDOWS_TEXTS}/${text})
endforeach()

# The manual page, filled in for the ZIP's folder, set as plain text by
# groff without overstrikes, in Latin-1 (which Windows reads as its own
# code page).
include(man/manual_page.cmake)
kestravo_page_date(KESTRAVO_PAGE_DATE "${PROJECT_SOURCE_DIR}")
set(KESTRAVO_MESSAGE_FILE "kestravo\\-${PROJECT_VERSION}\\-win64\\eerror.err")
set(KESTRAVO_COMPLETION_FILE "kestravo.bash")  # not in the ZIP
configure_file(man/kestravo.1.in ${WINDOWS_TEXTS}/kestravo.1 @ONLY)
find_program(GROFF groff REQUIRED)
add_custom_command(OUTPUT ${WINDOWS_TEXTS}/kestravo.txt
  COMMAND ${GROFF} -man -Tlatin1 -P-cbou ${WINDOWS_TEXTS}/kestravo.1 > ${WINDOWS_TEXTS}/kestravo.man.txt
  COMMAND ${CMAKE_COMMAND} -DINPUT=${WINDOWS_TEXTS}/kestravo.man.txt -DOUTPUT=${WINDOWS_TEXTS}/kestravo.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
  DEPENDS ${WINDOWS_TEXTS}/kestravo.1)
list(APPEND windows_text_files ${WINDOWS_TEXTS}/kestravo.txt)
add_custom_target(windows_texts ALL DEPENDS ${windows_text_files})

install(TARGETS kestravo DESTINATION .)
install(FILES ${WINDOWS_TEXTS}/error.err ${WINDOWS_TEXTS}/LICENSE ${WINDOWS_TEXTS}/kestravo.txt DESTINATION .)
install(FILES ${WINDOWS_TEXTS}/README.md DESTINATION . RENAME README.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestravo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kestravo-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
