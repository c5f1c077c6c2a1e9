# adc8log's network outputs: the Prometheus metrics endpoint and the MQTT
# publisher, each a SweepOutput, kept apart from the sampling.
find_package(prometheus-cpp CONFIG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)

add_library(adc8log_network STATIC network_address.cpp metrics_output.cpp mqtt_output.cpp)
target_include_directories(adc8log_network PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(adc8log_network PUBLIC prometheus-cpp::pull
                      PRIVATE PkgConfig::MOSQUITTO nlohmann_json::nlohmann_json)

add_executable(adc8log_network_tests network_outputs_test.cpp)
target_link_libraries(adc8log_network_tests PRIVATE adc8log_network nlohmann_json::nlohmann_json GTest::gtest_main)
gtest_discover_tests(adc8log_network_tests)
