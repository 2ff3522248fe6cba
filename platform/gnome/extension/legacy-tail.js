
class DeskhandExtension {
    enable() {
        this._service = new DeskhandService(ExtensionUtils.getCurrentExtension().metadata);
    }

    disable() {
        this._service?.destroy();
        this._service = null;
    }
}

function init() {
    return new DeskhandExtension();
}
