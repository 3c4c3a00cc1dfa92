# Qt headers dominate compile time on small machines; every Qt target precompiles them once.
function(tavlen_use_qt_precompiled_headers target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QJsonObject>
    <QtCore/QJsonDocument> <QtCore/QJsonArray> <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QUrl>)
endfunction()
