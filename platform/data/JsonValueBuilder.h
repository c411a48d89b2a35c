#pragma once

#include "TarvelPlatformExport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Builds one JSON value from a SAX parser's events, a container at a time.
class TARVEL_PLATFORM_EXPORT TJsonValueBuilder
{
public:
    void Start();
    // Each returns true once the value is complete.
    bool Scalar(nlohmann::json value);
    void Open(nlohmann::json container);
    void Key(std::string key) { m_key = std::move(key); }
    bool Close();
    nlohmann::json Take() { return std::move(m_root); }

private:
    nlohmann::json *place(nlohmann::json value);

    nlohmann::json m_root;
    std::vector<nlohmann::json *> m_open; // the containers not yet closed, outermost first
    std::string m_key;
};
