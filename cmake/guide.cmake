# cmake -DCMARK=cmark-gfm -DSOURCE=docs/guide -DDESTINATION=build/guide -P guide.cmake
#
# The guide's chapters (SOURCE/NN-name.md, in the order of their numbers)
# made into one page, DESTINATION/index.html, with a table of contents, the
# style sheet and the pictures beside it. Each chapter is a section whose id
# is its file name without the number: "#moniteur" reaches 05-moniteur.md.
file(GLOB pages ${SOURCE}/*.md)
list(SORT pages)
set(toc "")
set(body "")
foreach(page IN LISTS pages)
    get_filename_component(id ${page} NAME_WE)
    string(REGEX REPLACE "^[0-9]+-" "" id "${id}")
    file(STRINGS ${page} heading LIMIT_COUNT 1 REGEX "^# " ENCODING UTF-8)
    string(REGEX REPLACE "^# " "" heading "${heading}")
    execute_process(COMMAND ${CMARK} --extension table --extension autolink --to html ${page}
                    OUTPUT_VARIABLE html RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "${CMARK} could not read ${page}: ${error}")
    endif()
    string(APPEND toc "<li><a href=\"#${id}\">${heading}</a></li>\n")
    string(APPEND body "<section id=\"${id}\">\n${html}</section>\n")
endforeach()

file(MAKE_DIRECTORY ${DESTINATION})
# Written whole, then put in place: a build stopped halfway leaves no half
# page that looks made.
file(WRITE ${DESTINATION}/index.html.part "<!DOCTYPE html>
<html lang=\"fr\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>Programme de test de l'ORVIX 9 — guide d'utilisation</title>
<link rel=\"stylesheet\" href=\"guide.css\">
</head>
<body>
<header>
<h1>Programme de test de l'ORVIX 9</h1>
<p>Guide d'utilisation</p>
</header>
<nav aria-label=\"Sommaire\">
<h2>Sommaire</h2>
<ol>
${toc}</ol>
</nav>
<main>
${body}</main>
</body>
</html>
")
file(RENAME ${DESTINATION}/index.html.part ${DESTINATION}/index.html)
file(COPY ${SOURCE}/guide.css DESTINATION ${DESTINATION})
if(EXISTS ${SOURCE}/images)
    file(COPY ${SOURCE}/images DESTINATION ${DESTINATION})
endif()
