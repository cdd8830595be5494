# cmake -DMARKDOWN=ghid.md -DOUT=<folder> [-DCMARK=cmark-gfm] -DSCREENSHOTS=<png;...> -P MakeGuide.cmake:
# the guide's folder: the Markdown, its screenshots and, with cmark-gfm, one HTML page that shows them.
file(MAKE_DIRECTORY ${OUT}/screenshots)
file(COPY ${MARKDOWN} DESTINATION ${OUT})
foreach(png IN LISTS SCREENSHOTS)
  file(COPY ${png} DESTINATION ${OUT}/screenshots)
endforeach()
if(CMARK)
  execute_process(COMMAND ${CMARK} --extension table --to html ${MARKDOWN}
                  OUTPUT_VARIABLE body RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmark-gfm nu a putut citi ${MARKDOWN}")
  endif()
  file(WRITE ${OUT}/ghid.html
    "<!DOCTYPE html>\n<html lang=\"ro\"><head><meta charset=\"utf-8\"><title>Declaratii: ghidul utilizatorului</title>\n"
    "<style>body{font-family:sans-serif;max-width:60em;margin:auto;padding:1em;line-height:1.45}"
    "img{max-width:100%;border:1px solid #ccc}table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.3em}"
    "code{background:#f4f4f4}</style></head><body>\n${body}</body></html>\n")
endif()
