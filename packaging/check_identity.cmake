# SPDX-License-Identifier: MIT
# The desktop entry and the metainfo carry the build's application id and contact address,
# not the defaults: the id, the launchable, StartupWMClass, the icon, and every address.
file(READ ${DESKTOP_FILE} desktop)
file(READ ${METAINFO_FILE} metainfo)
set(failures "")
foreach(line "StartupWMClass=${APP_ID}\n" "Icon=${APP_ID}\n")
  string(FIND "${desktop}" "${line}" at)
  if(at EQUAL -1)
    string(APPEND failures "the desktop entry lacks ${line}")
  endif()
endforeach()
foreach(element "<id>${APP_ID}</id>"
                "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
                "<url type=\"homepage\">${CONTACT_WEB}</url>"
                "<url type=\"bugtracker\">${BUGTRACKER_URL}</url>"
                "<image>${CONTACT_WEB}/screenshot.png</image>")
  string(FIND "${metainfo}" "${element}" at)
  if(at EQUAL -1)
    string(APPEND failures "the metainfo lacks ${element}\n")
  endif()
endforeach()
# Any other address would be a placeholder that does not follow the options.
string(REGEX MATCHALL "https?://[^<\" ]+" addresses "${metainfo}")
foreach(address IN LISTS addresses)
  string(FIND "${address}" "${CONTACT_WEB}" at)
  string(FIND "${address}" "${BUGTRACKER_URL}" bug_at)
  if(NOT at EQUAL 0 AND NOT bug_at EQUAL 0)
    string(APPEND failures "the metainfo names ${address}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
