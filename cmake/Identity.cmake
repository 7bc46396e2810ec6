# The publisher's identity, given at configure time instead of in the source:
#
#   -DVELARON_UPDATE_ADDRESSES="https://a.example.org/imza;https://b.example.org/imza"
#       the built-in update addresses, in the order they are tried (a computer without a usable settings file
#       goes to these)
#   -DVELARON_MAKER_DOMAIN=example.org
#       the maker's web domain on the window's address chip, which opens http://<domain>/
#   -DVELARON_RELEASE_KEY_FILES="/path/release.pub;/path/next.pub"
#       minisign public keys trusted for signed releases, bundled into assets/release-keys
#
# The values go into the generated header core/publisher_identity.h (from cmake/publisher_identity.h.in), the key
# files into assets/release-keys beside the program, in the package and in the bundle.

set(velaron_placeholder_addresses
    "https://guncelleme.velaron.example;https://yedek.velaron.example/imza;https://guncelleme2.velaron.example;https://dagitim.velaron.example/guncelleyici;https://cdn.velaron.example")
set(velaron_placeholder_domain "velaron.example")

set(VELARON_UPDATE_ADDRESSES "${velaron_placeholder_addresses}" CACHE STRING
    "Built-in update addresses (https), semicolon-separated, in the order they are tried")
set(VELARON_MAKER_DOMAIN "${velaron_placeholder_domain}" CACHE STRING
    "The maker's web domain shown and opened by the window's address chip")
set(VELARON_RELEASE_KEY_FILES "" CACHE STRING
    "Minisign public key files (.pub), semicolon-separated, bundled as trusted release keys")

function(velaron_identity_error text)
  message(FATAL_ERROR "${text}\nThe publisher's identity is set with VELARON_UPDATE_ADDRESSES, "
                      "VELARON_MAKER_DOMAIN and VELARON_RELEASE_KEY_FILES (see docs/publishing.md).")
endfunction()

# A C++ string literal holding `text`, which has been checked to need no escapes.
function(velaron_literal text out)
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Addresses: https, a host, nothing that would need escaping in the source or breaks a URL.
set(velaron_address_literals "")
set(velaron_seen_addresses "")
list(LENGTH VELARON_UPDATE_ADDRESSES VELARON_UPDATE_ADDRESS_COUNT)
if(VELARON_UPDATE_ADDRESS_COUNT EQUAL 0)
  velaron_identity_error("VELARON_UPDATE_ADDRESSES is empty: the program needs at least one update address.")
endif()
foreach(address IN LISTS VELARON_UPDATE_ADDRESSES)
  if(NOT address MATCHES "^[Hh][Tt][Tt][Pp][Ss]://")
    velaron_identity_error("VELARON_UPDATE_ADDRESSES: \"${address}\" is not an https address.")
  endif()
  if(NOT address MATCHES "^[Hh][Tt][Tt][Pp][Ss]://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~!$&'()*+,=:@%/-]*)?$")
    velaron_identity_error("VELARON_UPDATE_ADDRESSES: \"${address}\" is not a plain https address (a host, an "
                           "optional port and path; no user, query, fragment, spaces or quotes).")
  endif()
  string(TOLOWER "${address}" lowered)
  if(lowered IN_LIST velaron_seen_addresses)
    velaron_identity_error("VELARON_UPDATE_ADDRESSES names \"${address}\" twice.")
  endif()
  list(APPEND velaron_seen_addresses "${lowered}")
  velaron_literal("${address}" literal)
  string(APPEND velaron_address_literals "    ${literal},\n")
endforeach()

# The domain: a bare host name (the chip's label; the address it opens is built from it).
if(NOT VELARON_MAKER_DOMAIN MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$")
  velaron_identity_error("VELARON_MAKER_DOMAIN: \"${VELARON_MAKER_DOMAIN}\" is not a bare host name "
                         "(such as example.org: no scheme, port or path).")
endif()
velaron_literal("${VELARON_MAKER_DOMAIN}" VELARON_MAKER_DOMAIN_LITERAL)
velaron_literal("http://${VELARON_MAKER_DOMAIN}/" VELARON_MAKER_URL_LITERAL)

# The publisher's keys, copied into the build tree (configure_file makes a changed key file configure again);
# the program's folder, the package and the bundle add them to the source's assets/release-keys.
set(VELARON_BUNDLED_KEY_DIR ${PROJECT_BINARY_DIR}/release-keys)
file(REMOVE_RECURSE ${VELARON_BUNDLED_KEY_DIR})
file(MAKE_DIRECTORY ${VELARON_BUNDLED_KEY_DIR})
set(VELARON_BUNDLED_KEY_FILES "")
file(GLOB velaron_source_keys ${PROJECT_SOURCE_DIR}/app/assets/release-keys/*)
set(velaron_key_names "")
foreach(key_file IN LISTS velaron_source_keys)
  get_filename_component(name "${key_file}" NAME)
  string(TOLOWER "${name}" lowered)
  list(APPEND velaron_key_names "${lowered}")
endforeach()
foreach(key_file IN LISTS VELARON_RELEASE_KEY_FILES)
  get_filename_component(key_file "${key_file}" ABSOLUTE)
  get_filename_component(name "${key_file}" NAME)
  if(NOT EXISTS "${key_file}" OR IS_DIRECTORY "${key_file}")
    velaron_identity_error("VELARON_RELEASE_KEY_FILES: ${key_file} is not a file.")
  endif()
  if(NOT name MATCHES "\\.[Pp][Uu][Bb]$")
    velaron_identity_error("VELARON_RELEASE_KEY_FILES: ${key_file} is not a .pub file (minisign -G writes one).")
  endif()
  # A minisign public key file: an optional comment line, then the base64 of "Ed", the key id and the key.
  file(STRINGS "${key_file}" key_lines LIMIT_INPUT 4096)
  list(FILTER key_lines EXCLUDE REGEX "^untrusted comment: ")
  list(FILTER key_lines EXCLUDE REGEX "^[ \t\r]*$")
  list(LENGTH key_lines key_line_count)
  set(key_line "")
  if(key_line_count EQUAL 1)
    list(GET key_lines 0 key_line)
    string(STRIP "${key_line}" key_line)
  endif()
  string(LENGTH "${key_line}" key_length)
  if(NOT key_line MATCHES "^RW[A-Za-z0-9+/]+$" OR NOT key_length EQUAL 56)
    velaron_identity_error("VELARON_RELEASE_KEY_FILES: ${key_file} does not hold one minisign public key.")
  endif()
  string(TOLOWER "${name}" lowered)
  if(lowered IN_LIST velaron_key_names)
    velaron_identity_error("VELARON_RELEASE_KEY_FILES: a second key file named ${name}.")
  endif()
  list(APPEND velaron_key_names "${lowered}")
  configure_file("${key_file}" ${VELARON_BUNDLED_KEY_DIR}/${name} COPYONLY)
  list(APPEND VELARON_BUNDLED_KEY_FILES ${VELARON_BUNDLED_KEY_DIR}/${name})
endforeach()
list(FILTER velaron_source_keys INCLUDE REGEX "\\.[Pp][Uu][Bb]$")
list(LENGTH velaron_source_keys velaron_source_key_count)
list(LENGTH VELARON_BUNDLED_KEY_FILES VELARON_BUNDLED_KEY_COUNT)
math(EXPR VELARON_BUNDLED_KEY_COUNT "${VELARON_BUNDLED_KEY_COUNT} + ${velaron_source_key_count}")

set(velaron_placeholders "")
if(VELARON_UPDATE_ADDRESSES STREQUAL velaron_placeholder_addresses)
  list(APPEND velaron_placeholders "the placeholder update addresses (VELARON_UPDATE_ADDRESSES)")
endif()
if(VELARON_MAKER_DOMAIN STREQUAL velaron_placeholder_domain)
  list(APPEND velaron_placeholders "the placeholder maker domain (VELARON_MAKER_DOMAIN)")
endif()
if(VELARON_BUNDLED_KEY_COUNT EQUAL 0)
  list(APPEND velaron_placeholders "no release key (VELARON_RELEASE_KEY_FILES)")
endif()
if(velaron_placeholders)
  set(VELARON_PLACEHOLDER_IDENTITY true)
  list(JOIN velaron_placeholders ", " shown)
  message(NOTICE "NOTICE: this build is not for shipping: it carries ${shown}. The configure line a publisher "
                 "runs is in docs/publishing.md (Building the program for your users).")
else()
  set(VELARON_PLACEHOLDER_IDENTITY false)
endif()

set(VELARON_UPDATE_ADDRESS_LITERALS "${velaron_address_literals}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/publisher_identity.h.in ${PROJECT_BINARY_DIR}/generated/core/publisher_identity.h
               @ONLY)
