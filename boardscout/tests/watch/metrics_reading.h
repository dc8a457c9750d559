// A strict reader of the Prometheus text exposition format, for the tests and the fuzz target of
// the metrics file: it refuses what the node exporter or promtool would refuse (a bad name, an
// escape the format does not know, a label value that is not UTF-8, a sample before its TYPE, a
// family split in two, a series twice, a timestamp) and gives the samples back, label values
// unescaped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MetricSample {
    std::string name;
    std::vector<std::pair<std::string, std::string>> labels;
    double value = 0;

    // The value of label `name`, or null.
    const std::string* label(const std::string& name) const;
};

struct MetricsText {
    std::vector<MetricSample> samples;
    std::vector<std::pair<std::string, std::string>> types; // family name, type, in order
};

// False with the line and what is wrong in `problem`.
bool readMetricsText(std::string_view text, MetricsText* read, std::string* problem);

// The samples named `name`.
std::vector<const MetricSample*> samplesNamed(const MetricsText& read, const std::string& name);
