# The client dataset core: fields, parameters, the dataset and its data source, data packets
# and the client dataset that talks to a provider.
target_sources(TarvelPlatform PRIVATE
    data/AnsiText.h data/AnsiText.cpp
    data/ClientDataSet.h data/ClientDataSet.cpp data/ClientDataSetReread.cpp
    data/DataMessages.h
    data/DataPacket.h data/DataPacket.cpp
    data/JsonPushParser.h data/JsonPushParser.cpp
    data/JsonValueBuilder.h data/JsonValueBuilder.cpp
    data/PacketReader.h data/PacketReader.cpp
    data/RecordStore.h data/RecordStore.cpp
    data/RecordStream.h data/RecordStream.cpp
    data/DataSet.h data/DataSet.cpp data/DataSetChangeLog.cpp data/DataSetCursor.cpp
    data/DataSetEditing.cpp data/DataSetFields.cpp data/DataSetInternal.h data/DataSetOrder.cpp
    data/DataSetSearch.cpp
    data/DataSource.h data/DataSource.cpp
    data/DataTypes.h
    data/DesignLoader.h data/DesignLoader.cpp
    data/Field.h data/Field.cpp
    data/FilterExpression.h data/FilterExpression.cpp
    data/Param.h data/Param.cpp
    data/VariantValue.h
)
target_link_libraries(TarvelPlatform PUBLIC nlohmann_json::nlohmann_json)
