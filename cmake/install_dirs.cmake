# Run by `cmake --install` before it installs a file: notes the directories
# it is to make (VELMOR_INSTALL_DIRS under the prefix and their parents)
# that are not there yet, in VELMOR_DIRS_NOTE, added to what an earlier
# install noted. The uninstall removes those of them that hold nothing any
# more. Paths are noted without DESTDIR, as install_manifest.txt has them.
# cpack's own install, into its staging directory, is the package's: it
# is not noted.
if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  return()
endif()
set(made "")
if(EXISTS "${VELMOR_DIRS_NOTE}")
  file(STRINGS "${VELMOR_DIRS_NOTE}" made)
endif()
foreach(dir IN LISTS VELMOR_INSTALL_DIRS)
  set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  while(NOT EXISTS "$ENV{DESTDIR}${path}")
    list(APPEND made "${path}")
    cmake_path(GET path PARENT_PATH path)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${VELMOR_DIRS_NOTE}" "${text}\n")
