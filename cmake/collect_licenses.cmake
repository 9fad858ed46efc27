# Writes OUTPUT: for each "Library|package" of PACKAGES whose copyright file is installed, a line
# "@@@ Library|package" followed by /usr/share/doc/<package>/copyright.
set(text "")
foreach(entry IN LISTS PACKAGES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 library)
  list(GET parts 1 package)
  set(copyright "/usr/share/doc/${package}/copyright")
  if(EXISTS "${copyright}")
    file(READ "${copyright}" body)
    string(APPEND text "\n@@@ ${library}|${package}\n${body}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${text}")
