// The core objects one run of qra-cli works with: the same composition root
// as the window, with the terminal answering its questions.
#pragma once

#include "CliDialogs.h"

#include "app/AppContext.h"
#include "xport/NetworkConfigOps.h"

class TCliSession {
public:
    explicit TCliSession(bool force)
        : Dialogs(force), Context(Dialogs), Host(Context.DeviceList()),
          Ops(Context.DeviceList(), Context.Discovery(), Context.ConfigExchange(), Context.DeviceSetup(),
              Context.Pinger(), Context.Activity(), Dialogs, Host, Context.LocalNetwork())
    {
        // A port the system chooses: the window may hold the devices' port,
        // and the devices answer to whatever port asked.
        Context.Discovery().SetLocalPort(0);
    }

    TCliDialogs Dialogs;
    TAppContext Context;
    TCliListHost Host;
    TNetworkConfigOps Ops;
    // A stopped command said itself what it left undone and where the
    // device stands.
    bool InterruptionReported = false;
};
