# Fills in the manual pages man/kestravo.1.in and man/kestravo-tree.1.in:
# the date, the version and the installed paths they name. The top-level CMakeLists.txt writes it for
# CMAKE_INSTALL_PREFIX into the build directory, and again as it is
# installed, for the prefix of that install.
set(KESTRAVO_MANUAL_PAGE_FOLDER "${CMAKE_CURRENT_LIST_DIR}")

# A directory of GNUInstallDirs (relative, or absolute) under PREFIX.
function(kestravo_full_path result prefix directory)
  if(IS_ABSOLUTE "${directory}")
    set(${result} "${directory}" PARENT_SCOPE)
  else()
    set(${result} "${prefix}/${directory}" PARENT_SCOPE)
  endif()
endfunction()

# Writes the page to OUTPUT for an install into PREFIX, with DATA_DIR the
# data directory (share) and DATE the page's date (yyyy-mm-dd). The page is
# the one named as OUTPUT is (kestravo.1 or kestravo-tree.1).
function(kestravo_write_manual_page output prefix data_dir version date)
  kestravo_full_path(data "${prefix}" "${data_dir}")
  # Paths are set in roff: a backslash is \e and a dash \- there.
  string(REPLACE "\\" "\\e" data "${data}")
  string(REPLACE "-" "\\-" data "${data}")
  set(KESTRAVO_MESSAGE_FILE "${data}/kestravo/error.err")
  set(KESTRAVO_COMPLETION_FILE "${data}/bash\\-completion/completions/kestravo")
  # GNUInstallDirs puts the documents in DATAROOTDIR/doc/kestravo, and the
  # data directory is DATAROOTDIR unless it is set apart.
  set(KESTRAVO_DOC_DIR "${data}/doc/kestravo")
  set(KESTRAVO_PAGE_DATE "${date}")
  set(PROJECT_VERSION "${version}")
  get_filename_component(name "${output}" NAME)
  configure_file("${KESTRAVO_MANUAL_PAGE_FOLDER}/${name}.in" "${output}" @ONLY)
endfunction()

# Run by cmake --install: writes the page NAME (kestravo.1) for
# CMAKE_INSTALL_PREFIX into WORK_DIR, compresses it as man pages are on
# Debian and installs it into MAN_DIR/man1 (under DESTDIR when that is set).
function(kestravo_install_manual_page work_dir name data_dir man_dir version date)
  set(page "${work_dir}/${name}")
  kestravo_write_manual_page("${page}" "${CMAKE_INSTALL_PREFIX}" "${data_dir}" "${version}" "${date}")
  execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
  kestravo_full_path(man "${CMAKE_INSTALL_PREFIX}" "${man_dir}")
  file(INSTALL DESTINATION "${man}/man1" TYPE FILE FILES "${page}.gz")
  # file(INSTALL) notes the file in the install manifest, here in the
  # function's scope.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The page's date: that of SOURCE_DATE_EPOCH when it is set, else that of
# the last commit, else today (UTC).
function(kestravo_page_date result source_dir)
  set(date "")
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${source_dir}" log -1 --format=%cs
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT date MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
      set(date "")
    endif()
  endif()
  if(date STREQUAL "")
    string(TIMESTAMP date "%Y-%m-%d" UTC)
  endif()
  set(${result} "${date}" PARENT_SCOPE)
endfunction()
