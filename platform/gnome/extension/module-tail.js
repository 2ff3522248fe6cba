
export default class DeskhandExtension extends Extension {
    enable() {
        this._service = new DeskhandService(this.metadata);
    }

    disable() {
        this._service?.destroy();
        this._service = null;
    }
}
