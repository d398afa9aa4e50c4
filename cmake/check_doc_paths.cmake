# Fails when a document names a repository path that does not exist, so that a map of the tree
# stays true as files move. Every `backticked` span that starts with a top-level folder of the
# repository is checked; one with `*` must match a file; one with `<` or `...` is a pattern in
# words and is left alone.
#   cmake -DROOT=<repository> -DDOCS="docs/architecture.md;README.md" -P check_doc_paths.cmake

cmake_minimum_required(VERSION 3.25)

set(top_folders app cmake docs fuzz packages scripts tools)
set(missing)
foreach(doc IN LISTS DOCS)
  file(READ ${ROOT}/${doc} text)
  string(REGEX MATCHALL "`[^`\n]+`" spans "${text}")
  foreach(span IN LISTS spans)
    string(REGEX REPLACE "^`(\\./)?(.*)`$" "\\2" path "${span}")
    string(REGEX MATCH "^([a-z_]+)/" top "${path}")
    if(NOT top OR NOT CMAKE_MATCH_1 IN_LIST top_folders)
      continue()
    endif()
    if(path MATCHES "[ <>]" OR path MATCHES "\\.\\.\\.")
      continue()
    endif()
    if(path MATCHES "\\*")
      file(GLOB found ${ROOT}/${path})
    elseif(EXISTS ${ROOT}/${path})
      set(found yes)
    else()
      set(found)
    endif()
    if(NOT found)
      list(APPEND missing "${doc}: ${path}")
    endif()
  endforeach()
endforeach()

if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "Paths named in the documents that do not exist:\n  ${lines}")
endif()
