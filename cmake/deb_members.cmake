# Run by cpack -G DEB after it has written the package (CPACK_POST_BUILD_SCRIPTS). CPack heads
# each member of the package's ar archive (debian-binary, control.tar.gz, data.tar.gz) with the
# owner, group and mode of the file it packed, and so with the builder's account and umask. This
# writes dpkg-deb's instead, root's and 100644, so that any builder gets the same bytes; the
# member's time stays, which CPack takes from SOURCE_DATE_EPOCH when it is set.
find_program(DD_EXECUTABLE dd REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  file(READ "${package}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package}: not an ar archive")
  endif()
  set(offset 8)
  while(offset LESS size)
    # name 16, time 12, owner 6, group 6, mode 8, size 10, then "`\n".
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 0 28 name_and_time)
    string(SUBSTRING "${header}" 48 12 size_and_end)
    string(SUBSTRING "${size_and_end}" 0 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$" OR NOT size_and_end MATCHES "`\n$")
      message(FATAL_ERROR "${package}: no ar member header at ${offset}")
    endif()
    set(normal "${name_and_time}0     0     100644  ${size_and_end}")
    if(NOT normal STREQUAL header)
      file(WRITE "${package}.header" "${normal}")
      execute_process(
        COMMAND ${DD_EXECUTABLE} "if=${package}.header" "of=${package}" bs=1 count=60
                "seek=${offset}" conv=notrunc status=none
        RESULT_VARIABLE failed)
      file(REMOVE "${package}.header")
      if(failed)
        message(FATAL_ERROR "${package}: ar member header at ${offset} not rewritten")
      endif()
    endif()
    # Each member starts on an even byte.
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
