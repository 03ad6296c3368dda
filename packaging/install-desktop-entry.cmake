# Runs at install time. Writes the desktop entry with the launcher's path for the prefix being
# installed to: a per-user prefix is often not on the PATH of the desktop session yet, so the
# menu entry names the launcher in full. Expects ORV14_DESKTOP_SOURCE and ORV14_DESKTOP_STAGE.

set(launcher "${CMAKE_INSTALL_PREFIX}/bin/orv14")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(exec "orv14")
  set(try_exec "orv14")
else()
  # Quoting rules of the desktop entry format: an argument with reserved characters is quoted,
  # and inside quotes " ` $ and \ are escaped; then the value itself doubles each backslash.
  set(exec "${launcher}")
  if(exec MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "%" "%%" exec "${exec}")
  string(REPLACE "\\" "\\\\" try_exec "${launcher}")
endif()

file(STRINGS "${ORV14_DESKTOP_SOURCE}" lines)
set(entry "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Exec=")
    set(line "Exec=${exec}")
  elseif(line MATCHES "^TryExec=")
    set(line "TryExec=${try_exec}")
  endif()
  string(APPEND entry "${line}\n")
endforeach()
file(WRITE "${ORV14_DESKTOP_STAGE}/orv14.desktop" "${entry}")
file(INSTALL "${ORV14_DESKTOP_STAGE}/orv14.desktop"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
