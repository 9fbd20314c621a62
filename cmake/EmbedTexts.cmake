# Texts of the program that are files of the repository (pages, scripts), compiled in at build
# time: each file becomes one constant std::string_view of its bytes, declared by the header.
set(NX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedTextsScript.cmake")

# nx_embed_texts(target OUTPUT source HEADER header NAMESPACE namespace TEXTS name=path...)
function(nx_embed_texts target)
  cmake_parse_arguments(EMBED "" "OUTPUT;HEADER;NAMESPACE" "TEXTS" ${ARGN})
  set(paths)
  foreach(pair IN LISTS EMBED_TEXTS)
    string(FIND "${pair}" "=" separator)
    math(EXPR start "${separator} + 1")
    string(SUBSTRING "${pair}" ${start} -1 path)
    list(APPEND paths "${path}")
  endforeach()
  string(JOIN "|" texts ${EMBED_TEXTS})
  add_custom_command(
    OUTPUT "${EMBED_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${EMBED_OUTPUT}" "-DHEADER=${EMBED_HEADER}"
            "-DNAMESPACE=${EMBED_NAMESPACE}" "-DTEXTS=${texts}" -P "${NX_EMBED_SCRIPT}"
    DEPENDS ${paths} "${NX_EMBED_SCRIPT}"
    COMMENT "Embedding the texts of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${EMBED_OUTPUT}")
endfunction()
