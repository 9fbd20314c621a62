# nx_generate_proxies(<sources var> [PROXIES <dir>] [CASES <dir> [CASES_PREFIX <prefix>]]
#                     [PROXY_SET <dir>] RECORD_SCHEMAS <files> SCHEMAS <files>)
# Runs tools/generate_proxies.py at build time: with PROXIES, <Class>.h and <Class>.cpp of every
# proxy class in <dir> (included as "proxies/<Class>.h"); with CASES, <prefix>ProxyCases.cpp, the
# test tables of every class; with PROXY_SET, ProxySet.h, every class in member order. The classes, and so the files, are listed at configure time, which
# the schema files therefore trigger again. <sources var> receives the generated files.
function(nx_generate_proxies out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROXIES;CASES;CASES_PREFIX;PROXY_SET" "RECORD_SCHEMAS;SCHEMAS")
  set(generator "${PROJECT_SOURCE_DIR}/tools/generate_proxies.py")
  set(options --records-schema ${arg_RECORD_SCHEMAS})
  if(arg_PROXIES)
    list(APPEND options --proxies "${arg_PROXIES}")
  endif()
  if(arg_CASES)
    list(APPEND options --cases "${arg_CASES}")
  endif()
  if(arg_CASES_PREFIX)
    list(APPEND options --cases-prefix "${arg_CASES_PREFIX}")
  endif()
  if(arg_PROXY_SET)
    list(APPEND options --proxy-set "${arg_PROXY_SET}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${generator}" "${PROJECT_SOURCE_DIR}/tools/generate_records.py" ${arg_SCHEMAS} ${arg_RECORD_SCHEMAS})
  execute_process(COMMAND "${Python3_EXECUTABLE}" "${generator}" ${options} --list-outputs -- ${arg_SCHEMAS}
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE listed ERROR_VARIABLE refusal RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The proxy schema is refused:\n${refusal}")
  endif()
  string(REPLACE "\n" ";" outputs "${listed}")
  list(FILTER outputs EXCLUDE REGEX "^$")
  add_custom_command(OUTPUT ${outputs}
                     COMMAND "${Python3_EXECUTABLE}" "${generator}" ${options} -- ${arg_SCHEMAS}
                     DEPENDS "${generator}" "${PROJECT_SOURCE_DIR}/tools/generate_records.py" ${arg_SCHEMAS}
                             ${arg_RECORD_SCHEMAS}
                     WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                     COMMENT "Generating proxies from the schema"
                     VERBATIM)
  set(${out} ${outputs} PARENT_SCOPE)
endfunction()
