// EC2 runs on moto (instances, security groups, images, Elastic IPs, key
// pairs, snapshots and volumes); the fake answers only the faults a test arms.
export default {
  name: 'ec2',
  hosts: [/^ec2\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'ec2',
  xmlns: 'http://ec2.amazonaws.com/doc/2016-11-15/',
  moto: true,
  actions: {},
};
