// The client manager lives in a rune module; this is its plain import path.
export { aws, AwsClientManager } from './clientManager.svelte';
export type { AwsCredentials, ClientSettings, ServiceClients, ServiceKey } from './clientManager.svelte';
