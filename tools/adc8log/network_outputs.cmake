# adc8log's network outputs, each a SweepOutput beside the file: the
# Prometheus metrics endpoint and the live page on the recorder's HTTP
# server, the MQTT publisher and the Modbus TCP server, on Debian's libraries.
find_package(prometheus-cpp CONFIG REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
pkg_check_modules(XCRYPT REQUIRED IMPORTED_TARGET libxcrypt)
pkg_check_modules(MODBUS REQUIRED IMPORTED_TARGET libmodbus)

# The web configuration's reader on its own, for the fuzzer too.
add_library(adc8log_web_config STATIC web_config.cpp)
target_include_directories(adc8log_web_config PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(adc8log_web_config PRIVATE yaml-cpp)

target_sources(adc8log_core PRIVATE network_address.cpp http_server.cpp metrics_output.cpp mqtt_output.cpp
               modbus_output.cpp)
target_link_libraries(adc8log_core PUBLIC adc8log_web_config
                      PRIVATE prometheus-cpp::core PkgConfig::MICROHTTPD PkgConfig::GNUTLS PkgConfig::XCRYPT
                      PkgConfig::MOSQUITTO PkgConfig::MODBUS)

if(BUILD_TESTING)
  add_executable(adc8log_network_tests tests/network_outputs_test.cpp tests/http_server_test.cpp)
  target_link_libraries(adc8log_network_tests PRIVATE adc8log_core nlohmann_json::nlohmann_json GTest::gmock
                        GTest::gtest_main)
  gtest_discover_tests(adc8log_network_tests)
endif()

# The live page on the same server: its own files from web/ held in the
# binary, the chart library read from the system's folder at start.
set(ADC8_CHART_LIBRARY_FOLDER "/usr/share/javascript/dygraphs" CACHE PATH "Where the page's chart library (libjs-dygraphs) is installed")
set(page_sources ${CMAKE_CURRENT_SOURCE_DIR}/web/index.html ${CMAKE_CURRENT_SOURCE_DIR}/web/page.css
                 ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/page_files.cpp
                   COMMAND ${CMAKE_COMMAND} "-DFILES=${page_sources}" -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/page_files.cpp
                           -P ${CMAKE_CURRENT_SOURCE_DIR}/web/embed.cmake
                   DEPENDS ${page_sources} ${CMAKE_CURRENT_SOURCE_DIR}/web/embed.cmake VERBATIM)
target_sources(adc8log_core PRIVATE page_output.cpp ${CMAKE_CURRENT_BINARY_DIR}/page_files.cpp)
target_compile_definitions(adc8log_core PRIVATE ADC8_CHART_LIBRARY_FOLDER="${ADC8_CHART_LIBRARY_FOLDER}")
if(BUILD_TESTING)
  add_executable(adc8log_page_tests tests/live_page_test.cpp)
  target_link_libraries(adc8log_page_tests PRIVATE adc8log_core nlohmann_json::nlohmann_json GTest::gtest_main)
  gtest_discover_tests(adc8log_page_tests)
endif()
