#include "platform/data/JsonValueBuilder.h"

using nlohmann::json;

void TJsonValueBuilder::Start()
{
    m_root = json();
    m_open.clear();
}

bool TJsonValueBuilder::Scalar(json value)
{
    place(std::move(value));
    return m_open.empty();
}

void TJsonValueBuilder::Open(json container)
{
    m_open.push_back(place(std::move(container)));
}

bool TJsonValueBuilder::Close()
{
    m_open.pop_back();
    return m_open.empty();
}

json *TJsonValueBuilder::place(json value)
{
    if (m_open.empty()) {
        m_root = std::move(value);
        return &m_root;
    }
    json &parent = *m_open.back();
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        return &parent.back();
    }
    json &slot = parent[m_key];
    slot = std::move(value);
    return &slot;
}
