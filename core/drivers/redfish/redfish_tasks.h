#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Readers of the tasks a controller makes of a change, and of the answers of a task or its
// monitor. Pure functions of the answers.
namespace zorv::core::redfish {

struct TaskWord {
    enum Kind { UnderWay, Again, Done, Failed, Error, Unclear };
    Kind kind = Unclear;
    QString reason;
};

// The task to follow after a change: from the answer's "Location" header and its body, a path
// under "/redfish/v1/TaskService/", a Task resource before a monitor; empty when there is none
// or when the two name different tasks.
QString taskToFollow(const QByteArray& location, const QByteArray& body);
// The path names a Task resource, not a monitor.
bool isTaskResource(const QString& path);
// A task's path and a monitor's path name the same task.
bool monitorMatches(const QString& id, const QJsonObject& task, const QString& monitor);
// The task is the one followed, and a PATCH of that ComputerSystem, as far as it says.
bool isThisChangesTask(const QString& followed, const QJsonObject& task, const QString& system);
// What one answer of the followed task (or monitor) says of the change.
TaskWord taskWord(const QString& followed, int status, const QByteArray& body, const QString& system);

} // namespace zorv::core::redfish
