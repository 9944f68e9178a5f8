# Writes the web page's service worker for the files of the site folder as built: their names and
# SHA-256 digests, and a version made of them, so that any change of any file is a new version.
#   cmake -DSITE=folder -DTEMPLATE=sw.js.in -P web_site.cmake
# The languages' files are in locale/; other folders (a bench's) are not the site's.
file(GLOB names RELATIVE "${SITE}" "${SITE}/*" "${SITE}/locale/*")
list(SORT names)
set(entries "")
set(all "")
foreach(name IN LISTS names)
  if(name STREQUAL "sw.js" OR IS_DIRECTORY "${SITE}/${name}")
    continue()
  endif()
  file(SHA256 "${SITE}/${name}" digest)
  string(APPEND entries "  '${name}': '${digest}',\n")
  string(APPEND all "${name}=${digest};")
endforeach()
file(SHA256 "${TEMPLATE}" template_digest)
string(SHA256 version "${all}${template_digest}")
string(SUBSTRING "${version}" 0 16 VERSION)
string(REGEX REPLACE ",\n$" "," FILES "${entries}")
string(REGEX REPLACE "\n$" "" FILES "${FILES}")
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
