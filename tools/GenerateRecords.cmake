# nx_generate_records(<sources var> [RECORDS <dir> [EVENTS <name>]] [CASES <dir> INDEX <function>]
#                     [PREFIX <include folder>] SCHEMAS <schema files>)
# Runs tools/generate_records.py at build time: with RECORDS, the record classes of each schema file
# (<Topic>.h and <Topic>.cpp in <dir>, included as "<PREFIX>/<Topic>.h", PREFIX records by default);
# with EVENTS also <dir>/<name>.cpp, the table of the event records; with CASES, their test tables and <INDEX>.cpp, which lists them all. <sources var> receives the
# generated files.
function(nx_generate_records out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RECORDS;EVENTS;CASES;INDEX;PREFIX" "SCHEMAS")
  set(generator "${PROJECT_SOURCE_DIR}/tools/generate_records.py")
  set(options "")
  set(outputs "")
  if(arg_PREFIX)
    list(APPEND options --include-prefix "${arg_PREFIX}")
  endif()
  if(arg_RECORDS)
    list(APPEND options --records "${arg_RECORDS}")
    if(arg_EVENTS)
      list(APPEND options --events "${arg_EVENTS}")
      list(APPEND outputs "${arg_RECORDS}/${arg_EVENTS}.cpp")
    endif()
  endif()
  if(arg_CASES)
    list(APPEND options --cases "${arg_CASES}" --cases-index "${arg_INDEX}")
    list(APPEND outputs "${arg_CASES}/${arg_INDEX}.cpp")
  endif()
  foreach(schema IN LISTS arg_SCHEMAS)
    get_filename_component(topic "${schema}" NAME_WE)
    if(arg_RECORDS)
      list(APPEND outputs "${arg_RECORDS}/${topic}.h" "${arg_RECORDS}/${topic}.cpp")
    endif()
    if(arg_CASES)
      list(APPEND outputs "${arg_CASES}/${topic}Cases.cpp")
    endif()
  endforeach()
  add_custom_command(OUTPUT ${outputs}
                     COMMAND "${Python3_EXECUTABLE}" "${generator}" ${options} ${arg_SCHEMAS}
                     DEPENDS "${generator}" ${arg_SCHEMAS}
                     WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                     COMMENT "Generating records from the schema"
                     VERBATIM)
  set(${out} ${outputs} PARENT_SCOPE)
endfunction()
