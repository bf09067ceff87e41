// The fourteen AWS services of the interface, keyed by the first segment of
// every console route. The sidebar, the breadcrumbs and the tab list read it.

/** One service of the table. */
export interface ServiceEntry {
  /** Shown in the sidebar and as the service crumb. */
  readonly label: string;
  /** Tab id (the second path segment, or "") to tab label, in display order. */
  readonly tabs: Readonly<Record<string, string>>;
  /** The path piece before the id of the resource a page is scoped to, e.g. "/bucket". */
  readonly resourcePrefix?: string;
  /** Tab ids that exist only while a resource id is in the URL. */
  readonly contextualTabs?: readonly string[];
}

/** A tab as the sidebar lists it: choosing it leads to "/<service>/<id>". */
export interface ServiceTab {
  readonly id: string;
  readonly label: string;
}

/** The services in their default order. */
export const ServiceTable = {
  cloudwatch: {
    label: 'CloudWatch',
    tabs: { alarms: 'Alarms', metrics: 'Metrics', logs: 'Log Groups', insights: 'Logs Insights' }
  },
  ec2: {
    label: 'EC2',
    tabs: {
      instances: 'Instances',
      amis: 'AMIs',
      volumes: 'Volumes',
      snapshots: 'Snapshots',
      'security-groups': 'Security Groups',
      'key-pairs': 'Key Pairs',
      'elastic-ips': 'Elastic IPs'
    },
    resourcePrefix: '/instances',
    contextualTabs: []
  },
  s3: {
    label: 'S3',
    tabs: { objects: 'Objects', details: 'Details' },
    resourcePrefix: '/bucket',
    contextualTabs: ['objects', 'details']
  },
  dynamodb: {
    label: 'DynamoDB',
    tabs: { explore: 'Explore', details: 'Details' },
    resourcePrefix: '/table',
    contextualTabs: ['explore', 'details']
  },
  sqs: {
    label: 'SQS',
    tabs: { messages: 'Messages', metrics: 'Metrics' },
    resourcePrefix: '/queue',
    contextualTabs: ['messages', 'metrics']
  },
  cloudfront: { label: 'CloudFront', tabs: {} },
  stepfunctions: { label: 'Step Functions', tabs: {} },
  lambda: { label: 'Lambda', tabs: {} },
  sns: { label: 'SNS', tabs: { '': 'Topics', subscriptions: 'Subscriptions' } },
  iam: { label: 'IAM', tabs: { users: 'Users', groups: 'Groups', roles: 'Roles', policies: 'Policies' } },
  secretsmanager: { label: 'Secrets Manager', tabs: {} },
  elasticbeanstalk: {
    label: 'Elastic Beanstalk',
    tabs: { environment: 'Environments', application: 'Application', versions: 'Application Versions' }
  },
  cloudformation: { label: 'CloudFormation', tabs: {} },
  ses: { label: 'SES', tabs: {} }
} as const satisfies Record<string, ServiceEntry>;

export type ServiceId = keyof typeof ServiceTable;

/** The service ids in table order (the default service order). */
export const SERVICE_IDS = Object.keys(ServiceTable) as ServiceId[];

/** The entry of a service id, or undefined when the table has no such service. */
export function serviceEntry(id: string): ServiceEntry | undefined {
  return Object.hasOwn(ServiceTable, id) ? (ServiceTable as Record<string, ServiceEntry>)[id] : undefined;
}

/** The non-empty segments of a path. */
export function pathSegments(path: string): string[] {
  return path.split('/').filter((s) => s !== '');
}

/**
 * The id of the resource a path is scoped to: the run of characters after the
 * first occurrence of `prefix` + "/" that is followed by something other than
 * "/". Kept exactly as the URL spells it (still percent-encoded).
 */
export function resourceIdIn(path: string, prefix: string): string | undefined {
  const needle = prefix + '/';
  for (let at = path.indexOf(needle); at !== -1; at = path.indexOf(needle, at + 1)) {
    const rest = path.slice(at + needle.length);
    const end = rest.indexOf('/');
    const id = end === -1 ? rest : rest.slice(0, end);
    if (id !== '') return id;
  }
  return undefined;
}

/**
 * The tabs the sidebar lists under a service for the current path. Contextual
 * tabs appear only on a resource's pages, where they lead to that resource.
 */
export function resolveTabs(entry: ServiceEntry, path: string): ServiceTab[] {
  const tabs = Object.entries(entry.tabs).map(([id, label]) => ({ id, label }));
  const prefix = entry.resourcePrefix;
  const contextual = entry.contextualTabs;
  if (prefix === undefined || contextual === undefined) return tabs;

  // Every prefix of the table starts with "/": it names a path piece.
  const resourceId = prefix.startsWith('/') ? resourceIdIn(path, prefix) : undefined;
  if (resourceId === undefined) return tabs.filter((t) => !contextual.includes(t.id));

  const base = prefix.slice(1) + '/' + resourceId;
  return tabs.map((t) =>
    contextual.includes(t.id) ? { id: t.id === '' ? base : `${base}/${t.id}`, label: t.label } : t
  );
}
