# The protocol core of boardscout, the board simulator and the network test support.

add_library(boardscout_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queries.cpp)
target_include_directories(boardscout_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  target_link_libraries(boardscout_core PUBLIC ws2_32)
endif()
